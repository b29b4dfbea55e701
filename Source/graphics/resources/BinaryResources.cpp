/*
 * Fetches pictures by name from two kinds of source. The image functions ask the shared resource
 * loader, naming either the main archive or the one in the model's descriptor, and
 * getDrawableImage wraps a main archive picture. createDrawable searches the data compiled into
 * the program instead.
 */
#include "Source/graphics/resources/BinaryResources.h"

#include "Source/graphics/resources/SarvikResourceLoader.h"
#include "tavrel_core/resources/BinaryData.h"

juce::Image BinaryResources::getImage(juce::String const& name)
{
    SarvikResourceLoader& loader = SarvikResourceLoader::getInstance();
    return loader.getImage(SarvikResourceLoader::getMainResourceFileName(), Tavrel::String(name.toRawUTF8()));
}

juce::Image BinaryResources::getImage(juce::String const& name, Sarvik::Model::Value model)
{
    Sarvik::Model::Descriptor const* descriptor = Sarvik::Model::getDescriptor(model);
    // A model value without a descriptor names no archive, so the result is a null image.
    if (descriptor == nullptr)
        return {};
    return SarvikResourceLoader::getInstance().getImage(Tavrel::String(descriptor->getName().toRawUTF8()),
                                                        Tavrel::String(name.toRawUTF8()));
}

std::unique_ptr<juce::Drawable> BinaryResources::getDrawableImage(juce::String const& name)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage(getImage(name));
    return drawable;
}

std::unique_ptr<juce::Drawable> BinaryResources::createDrawable(juce::String const& name)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // The two lists run in parallel: index i gives the file name in originalFilenames and, in
        // namedResourceList, the identifier that getNamedResource takes.
        if (name != juce::String::fromUTF8(BinaryData::originalFilenames[i]))
            continue;
        int size = 0;
        char const* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
        if (data == nullptr || size <= 0)
            return nullptr;
        return juce::Drawable::createFromImageData(data, static_cast<std::size_t>(size));
    }
    return nullptr;
}

juce::AffineTransform const& BinaryResources::getImageTransform()
{
    static juce::AffineTransform const transform = juce::AffineTransform::scale(0.5f);
    return transform;
}
